/*
 * Solves small dense linear systems and fits polynomials by least squares for trend curves.
 * PolyFitTrend shifts and scales x, caps the number of coefficients, then calls PolyInterpolate or
 * PolyFit. Both build a system and hand it to GivensSolve, which reduces it to triangular form and
 * finishes in BackSubstitute. Size mismatches and failed allocations don't stop a calculation by
 * exception; they raise two shared counters, and the functions carry on with the common part or
 * return zeros. PolyTrend::Eval repeats the shift and scale before it evaluates.
 */
#include "chart/LeastSquares.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

// Running totals for the whole process; the code here only increments them, without any locking.
std::int32_t g_nMatrixAllocErrors = 0;
std::int32_t g_nMatrixSizeErrors = 0;

namespace {

// Allocates count zeroed doubles, or one when the allocation fails (counted).
std::vector<double> AllocateZeros(std::size_t count, bool& ok)
{
    // The fallback still holds one element, because the index operators send every outside index
    // to element 0. Callers detect a failure by comparing the size they got with the size they
    // asked for.
    try {
        ok = true;
        return std::vector<double>(count, 0.0);
    } catch (const std::bad_alloc&) {
        ++g_nMatrixAllocErrors;
        ok = false;
        return std::vector<double>(1, 0.0);
    } catch (const std::length_error&) {   // a size beyond what any allocation can hold
        ++g_nMatrixAllocErrors;
        ok = false;
        return std::vector<double>(1, 0.0);
    }
}

}   // namespace

// ---- Vector ----

Vector::Vector()
    : m_nSize(1), m_Data(1, 0.0)
{
}

Vector::Vector(int n)
{
    // A size below 1 becomes 1, so element 0 exists even for an empty request.
    bool ok = true;
    m_Data = AllocateZeros(std::size_t(std::max(n, 1)), ok);
    m_nSize = ok ? std::max(n, 1) : 1;
}

double& Vector::operator[](int index)
{
    // An outside index refers to element 0, so a write through it changes that element.
    if (index < 0 || index >= m_nSize)
        return m_Data[0];
    return m_Data[std::size_t(index)];
}

double Vector::operator[](int index) const
{
    if (index < 0 || index >= m_nSize)
        return m_Data[0];
    return m_Data[std::size_t(index)];
}

// ---- Matrix ----

Matrix::Matrix(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    bool ok = true;
    // The product is taken in size_t so that large int dimensions don't overflow int before the
    // allocation is tried.
    m_Data = AllocateZeros(std::size_t(rows) * std::size_t(columns), ok);
    m_nRows = ok ? rows : 1;
    m_nColumns = ok ? columns : 1;
}

double& Matrix::At(int row, int column)
{
    if (row < 0 || row >= m_nRows || column < 0 || column >= m_nColumns)
        return m_Data[0];
    // Storage is row by row: with 3 columns, cell (2, 1) is element 2 * 3 + 1 = 7.
    return m_Data[std::size_t(row) * std::size_t(m_nColumns) + std::size_t(column)];
}

double Matrix::At(int row, int column) const
{
    if (row < 0 || row >= m_nRows || column < 0 || column >= m_nColumns)
        return m_Data[0];
    return m_Data[std::size_t(row) * std::size_t(m_nColumns) + std::size_t(column)];
}

Matrix Matrix::Transpose() const
{
    Matrix t(m_nColumns, m_nRows);
    if (t.Rows() != m_nColumns || t.Columns() != m_nRows)
        return t;   // allocation failed
    for (int i = 0; i < m_nRows; ++i)
        for (int j = 0; j < m_nColumns; ++j)
            t.At(j, i) = At(i, j);
    return t;
}

// Changes this matrix in place and returns a copy of it. A matrix that isn't square gets ones only
// as far as its shorter side.
Matrix Matrix::MakeIdentity()
{
    std::fill(m_Data.begin(), m_Data.end(), 0.0);
    for (int k = 0; k < std::min(m_nRows, m_nColumns); ++k)
        At(k, k) = 1.0;
    return *this;
}

// ---- GivensRotation ----

GivensRotation::GivensRotation(int n)
    : m_Matrix(n, n)
{
    m_Matrix.MakeIdentity();
}

void GivensRotation::SetPlane(int a, int b)
{
    m_nI = (a >= 0 && a < m_Matrix.Columns()) ? a : 0;
    m_nJ = (b >= 0 && b < m_Matrix.Rows()) ? b : 0;
}

void GivensRotation::Set(double c, double s)
{
    // With equal plane indices all four writes hit the same diagonal cell, and the last one leaves
    // c there.
    m_Matrix.At(m_nJ, m_nJ) = c;
    m_Matrix.At(m_nJ, m_nI) = -s;
    m_Matrix.At(m_nI, m_nJ) = s;
    m_Matrix.At(m_nI, m_nI) = c;
}

GivensRotation GivensRotation::Transposed() const
{
    GivensRotation t = *this;
    // The two off-diagonal cells hold s and -s, so negating each is the same as swapping them. In
    // a degenerate plane both are one diagonal cell, which must keep its sign.
    if (m_nI != m_nJ) {
        t.m_Matrix.At(m_nJ, m_nI) = -m_Matrix.At(m_nJ, m_nI);
        t.m_Matrix.At(m_nI, m_nJ) = -m_Matrix.At(m_nI, m_nJ);
    }
    return t;
}

// ---- Operations ----

Matrix Multiply(const Matrix& a, const Matrix& b)
{
    if (a.Columns() != b.Rows())
        ++g_nMatrixSizeErrors;
    Matrix c(a.Rows(), b.Columns());
    if (c.Rows() != a.Rows() || c.Columns() != b.Columns())
        return c;
    // After a mismatch the product runs over the shared inner size only.
    const int inner = std::min(a.Columns(), b.Rows());
    for (int i = 0; i < a.Rows(); ++i)
        for (int j = 0; j < b.Columns(); ++j) {
            double sum = 0;
            for (int k = 0; k < inner; ++k)
                sum += a.At(i, k) * b.At(k, j);
            c.At(i, j) = sum;
        }
    return c;
}

Vector Multiply(const Matrix& a, const Vector& v)
{
    if (a.Columns() != v.Size())
        ++g_nMatrixSizeErrors;
    Vector r(a.Rows());
    if (r.Size() != a.Rows())
        return r;
    const int inner = std::min(a.Columns(), v.Size());
    for (int i = 0; i < a.Rows(); ++i) {
        double sum = 0;
        for (int j = 0; j < inner; ++j)
            sum += a.At(i, j) * v[j];
        r[i] = sum;
    }
    return r;
}

double Dot(const Vector& u, const Vector& v)
{
    // Elements of u beyond its size read as u's element 0, as the vector's index rule says.
    double sum = 0;
    // The length of v sets the number of terms, so the order of the arguments matters when sizes
    // differ.
    for (int i = 0; i < v.Size(); ++i)
        sum += u[i] * v[i];
    return sum;
}

Vector BackSubstitute(const Matrix& r, const Vector& b)
{
    const int n = b.Size();
    if (r.Rows() != n || r.Columns() != n)
        ++g_nMatrixSizeErrors;
    Vector x(n);
    if (x.Size() != n)
        return x;
    // A smaller R leaves the rows it lacks at 0 (At() of an outside cell is never reached).
    const int m = std::min({n, r.Rows(), r.Columns()});
    // Works from the last row up, since row k needs every x after k. For rows (2, 1) and (0, 4)
    // with b = (4, 8), x[1] = 8 / 4 = 2 and x[0] = (4 - 2) / 2 = 1. Cells below the diagonal are
    // never read. A zero on the diagonal gives an infinity or NaN, not an error.
    for (int k = m - 1; k >= 0; --k) {
        double sum = b[k];
        for (int j = k + 1; j < m; ++j)
            sum -= r.At(k, j) * x[j];
        x[k] = sum / r.At(k, k);
    }
    return x;
}

Vector GivensSolve(const Matrix& a, const Vector& b)
{
    const int n = b.Size();
    if (a.Rows() != n || a.Columns() != n) {
        ++g_nMatrixSizeErrors;
        // A larger A is still solved, using its leading n by n block.
        if (a.Rows() < n || a.Columns() < n)
            return Vector(n);   // cannot be solved; nothing outside the operands is touched
    }
    Matrix r(n, n);
    Matrix q(n, n);
    if (r.Rows() != n || q.Rows() != n)
        return Vector(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            r.At(i, j) = a.At(i, j);
    q.MakeIdentity();

    // Each rotation in the plane (i, j) changes only rows i and j of R and columns i and j
    // of Q, so it is applied to those directly instead of as full matrix products.
    for (int i = 0; i + 1 < n; ++i) {
        // Clears column i below the diagonal while keeping Q * R equal to A. With rii = 3 and rji
        // = 4, h = 5, c = 0.6 and s = 0.8: the diagonal becomes 0.6 * 3 + 0.8 * 4 = 5 and the
        // lower cell -0.8 * 3 + 0.6 * 4 = 0.
        for (int j = i + 1; j < n; ++j) {
            const double rii = r.At(i, i);
            const double rji = r.At(j, i);
            const double h = std::sqrt(rii * rii + rji * rji);
            if (h == 0)
                continue;   // R[j][i] is already 0
            const double c = rii / h;
            const double s = rji / h;
            for (int k = 0; k < n; ++k) {
                // Both old values are read first because each new value needs both.
                const double ri = r.At(i, k);
                const double rj = r.At(j, k);
                r.At(i, k) = c * ri + s * rj;
                r.At(j, k) = -s * ri + c * rj;
                const double qi = q.At(k, i);
                const double qj = q.At(k, j);
                q.At(k, i) = c * qi + s * qj;
                q.At(k, j) = -s * qi + c * qj;
            }
            // Stores an exact zero in place of the rounding residue.
            r.At(j, i) = 0;
        }
    }
    // Q is orthogonal, so Q * R * x = b becomes R * x = y, where y is Q transposed times b.
    Vector y(n);
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = 0; k < n; ++k)
            sum += q.At(k, i) * b[k];
        y[i] = sum;
    }
    return BackSubstitute(r, y);
}

// Returns m coefficients, lowest power first, so m = 3 fits a parabola.
Vector PolyFit(const Vector& x, const Vector& y, int m)
{
    const int n = x.Size();
    if (y.Size() != n)
        ++g_nMatrixSizeErrors;
    m = std::max(m, 1);
    Matrix design(n, m);
    if (design.Rows() != n || design.Columns() != m)
        return Vector(m);
    for (int j = 0; j < n; ++j) {
        design.At(j, 0) = 1;
        // Each power comes from the one before: x = 2 with m = 4 gives the row 1, 2, 4, 8.
        for (int k = 1; k < m; ++k)
            design.At(j, k) = x[j] * design.At(j, k - 1);
    }
    // N = A^T A and r = A^T Y, summed directly (the same sums as the products).
    Matrix normal(m, m);
    Vector rhs(m);
    if (normal.Rows() != m || rhs.Size() != m)
        return Vector(m);
    const int points = std::min(n, y.Size());
    for (int a = 0; a < m; ++a) {
        // The normal matrix is symmetric, so only its upper half is summed and then mirrored.
        for (int b = a; b < m; ++b) {
            double sum = 0;
            for (int j = 0; j < n; ++j)
                sum += design.At(j, a) * design.At(j, b);
            normal.At(a, b) = sum;
            normal.At(b, a) = sum;
        }
        double sum = 0;
        for (int j = 0; j < points; ++j)
            sum += design.At(j, a) * y[j];
        rhs[a] = sum;
    }
    return GivensSolve(normal, rhs);
}

// Finds the polynomial with as many coefficients as points, passing through each of them. The x
// values must be distinct, or two rows coincide and the system has no unique solution.
Vector PolyInterpolate(const Vector& x, const Vector& y)
{
    const int n = x.Size();
    if (y.Size() != n)
        ++g_nMatrixSizeErrors;
    Matrix v(n, n);
    if (v.Rows() != n)
        return Vector(n);
    for (int j = 0; j < n; ++j) {
        v.At(j, 0) = 1;
        for (int k = 1; k < n; ++k)
            v.At(j, k) = x[j] * v.At(j, k - 1);
    }
    Vector rhs(n);
    for (int j = 0; j < std::min(n, y.Size()); ++j)
        rhs[j] = y[j];
    return GivensSolve(v, rhs);
}

double PolyEval(const Vector& c, double x)
{
    const int m = c.Size();
    Vector powers(m);
    if (powers.Size() != m)
        return 0;
    powers[0] = 1;
    // For c = (1, 2, 3) and x = 2 the powers are 1, 2, 4 and the result is 1 + 4 + 12 = 17.
    for (int k = 1; k < m; ++k)
        powers[k] = powers[k - 1] * x;
    return Dot(c, powers);
}

// ---- Shifted trend fit ----

double PolyTrend::Eval(double x) const
{
    // The coefficients belong to the scaled variable, so x must be mapped exactly as in
    // PolyFitTrend.
    return PolyEval(coefficients, (x - origin) / scale);
}

PolyTrend PolyFitTrend(const std::vector<double>& x, const std::vector<double>& y, int m)
{
    PolyTrend trend;
    const std::size_t n = std::min(x.size(), y.size());
    if (x.size() != y.size())
        ++g_nMatrixSizeErrors;
    if (n == 0 || m < 1 || n > std::size_t(INT32_MAX))
        return trend;

    // Maps x into -1 to 1 around the first point, which keeps high powers from swamping the sums:
    // 1000, 1010, 1020 become 0, 0.5, 1. If all x are equal the scale is 1, avoiding a division by
    // zero.
    trend.origin = x[0];
    double span = 0;
    for (std::size_t j = 0; j < n; ++j)
        span = std::max(span, std::fabs(x[j] - trend.origin));
    trend.scale = (span > 0 && std::isfinite(span)) ? span : 1;

    // Sorts a copy, since x must stay paired with y. More coefficients than distinct x values
    // would make the system singular: x = 1, 1, 2, 3 allows at most 3.
    std::vector<double> sorted(x.begin(), x.begin() + std::ptrdiff_t(n));
    std::sort(sorted.begin(), sorted.end());
    const int distinct = int(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    m = std::min(m, distinct);

    Vector u{int(n)};
    Vector v{int(n)};
    for (std::size_t j = 0; j < n; ++j) {
        u[int(j)] = (x[j] - trend.origin) / trend.scale;
        v[int(j)] = y[j];
    }
    // m equals n only when all x are distinct, which is what interpolation needs.
    trend.coefficients = (std::size_t(m) == n) ? PolyInterpolate(u, v) : PolyFit(u, v, m);
    trend.valid = true;
    // One infinite or NaN coefficient, such as a zero pivot produces, marks the whole trend
    // invalid.
    for (int k = 0; k < trend.coefficients.Size(); ++k)
        if (!std::isfinite(trend.coefficients[k]))
            trend.valid = false;
    return trend;
}
